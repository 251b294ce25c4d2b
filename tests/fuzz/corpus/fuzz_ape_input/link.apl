[Monkey's Audio Image Link File]
Image File=image.ape
Start Block=0
Finish Block=400
